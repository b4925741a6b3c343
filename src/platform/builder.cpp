#include "platform/shell.h"

namespace tarvo::platform {

Builder& Builder::dispatcher(Dispatcher hook)
{
    m_dispatcher = std::move(hook);
    return *this;
}

Builder& Builder::setup(SetupHook hook)
{
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::on_window_event(WindowEventHook hook)
{
    m_window_event = std::move(hook);
    return *this;
}

}
