// A callback slot that holds any number of listeners (OpenNI registers its own next to
// the client's). Register, unregister and fire may come from any thread; firing holds the
// list's lock, so a listener that unregisters returns only when no call to it is running.
// The lock is recursive: a listener may unregister (or register) from inside its call.
#pragma once

#include <XnModuleInterface.h>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace vsensor
{

template <class Handlers>
class ListenerList
{
public:
    XnStatus add(const Handlers& handlers, void* cookie, XnCallbackHandle& handle)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const std::uintptr_t id = m_nextId++;
        m_entries.push_back({id, handlers, cookie});
        handle = reinterpret_cast<XnCallbackHandle>(id);
        return XN_STATUS_OK;
    }

    void remove(XnCallbackHandle handle)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(handle);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        {
            if (it->id == id)
            {
                m_entries.erase(it);
                return;
            }
        }
    }

    // Calls call(handlers, cookie) for each listener, in registration order. A listener
    // added or removed during the round takes effect from the next round.
    template <class Call>
    void fire(Call&& call)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const std::vector<Entry> round = m_entries;
        for (const Entry& e : round)
        {
            if (contains(e.id))
                call(e.handlers, e.cookie);
        }
    }

private:
    struct Entry
    {
        std::uintptr_t id;
        Handlers handlers;
        void* cookie;
    };

    bool contains(std::uintptr_t id) const
    {
        for (const Entry& e : m_entries)
            if (e.id == id)
                return true;
        return false;
    }

    std::recursive_mutex m_mutex; // guards m_entries and m_nextId; held while firing
    std::vector<Entry> m_entries;
    std::uintptr_t m_nextId = 1;
};

// The common slot: a state-changed handler.
using StateListeners = ListenerList<XnModuleStateChangedHandler>;

inline void fireStateChanged(StateListeners& list)
{
    list.fire([](XnModuleStateChangedHandler h, void* cookie) { h(cookie); });
}

} // namespace vsensor
