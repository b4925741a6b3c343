#include "base/runtime/task.h"

#include "base/log.h"

#include <string_view>

namespace tarvo::runtime {

std::string describe_failure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (std::exception const& exception) {
        std::string_view const what = exception.what();
        if (what.empty())
            return "The task failed.";
        return fmt::format("The task failed: {}", what);
    } catch (...) {
        return "The task failed with an exception that gives no reason.";
    }
}

namespace detail {

    void trace_callback_failure(std::exception_ptr failure)
    {
        log("a task's completion callback failed: {}", describe_failure(failure));
    }

}

}
