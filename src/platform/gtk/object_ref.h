#pragma once

// Owns one reference to a GObject and drops it with g_object_unref.

#include <glib-object.h>
#include <utility>

namespace tarvo::platform::gtk {

template<typename T> class ObjectRef {
public:
    ObjectRef() = default;
    // Takes over a reference the caller owns (a "transfer full" return).
    static ObjectRef adopt(T* object)
    {
        ObjectRef ref;
        ref.m_object = object;
        return ref;
    }
    // Takes a reference of its own.
    static ObjectRef retain(T* object)
    {
        if (object)
            g_object_ref(object);
        return adopt(object);
    }

    ObjectRef(ObjectRef const& other) { *this = retain(other.m_object); }
    ObjectRef(ObjectRef&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    ObjectRef& operator=(ObjectRef other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~ObjectRef()
    {
        if (m_object)
            g_object_unref(m_object);
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object { nullptr };
};

}
