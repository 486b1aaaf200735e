#pragma once
// The listeners of one controller or session, told in the order they were added. A listener
// may add or remove listeners while it is told: one removed meanwhile is not told any more, one
// added is told from the next time on. Telling allocates nothing: it runs for every reply.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvane {

template <class Listener>
class Listeners {
public:
    void Add(Listener* listener) {
        if (listener && std::find(list_.begin(), list_.end(), listener) == list_.end())
            list_.push_back(listener);
    }
    void Remove(Listener* listener) {
        const auto it = std::find(list_.begin(), list_.end(), listener);
        if (it == list_.end()) return;
        // While listeners are told, the list keeps its shape; the gap goes afterwards.
        if (telling_ > 0) {
            *it = nullptr;
        } else {
            list_.erase(it);
        }
    }
    bool Empty() const {
        return std::all_of(list_.begin(), list_.end(), [](Listener* l) { return l == nullptr; });
    }

    template <class Call>
    void Notify(Call&& call) {
        ++telling_;
        const std::size_t count = list_.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (Listener* listener = list_[i]) call(*listener);
        }
        if (--telling_ == 0) std::erase(list_, nullptr);
    }

private:
    std::vector<Listener*> list_;
    int telling_ = 0;
};

}  // namespace corvane
