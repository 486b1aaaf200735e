#pragma once
// The listeners of one controller or session, told in the order they were added. A listener
// may add or remove listeners while it is told; one removed meanwhile is not told any more.

#include <algorithm>
#include <vector>

namespace corvane {

template <class Listener>
class Listeners {
public:
    void Add(Listener* listener) {
        if (listener && std::find(list_.begin(), list_.end(), listener) == list_.end())
            list_.push_back(listener);
    }
    void Remove(Listener* listener) { std::erase(list_, listener); }
    bool Empty() const { return list_.empty(); }

    template <class Call>
    void Notify(Call&& call) {
        const std::vector<Listener*> now = list_;
        for (Listener* listener : now) {
            if (std::find(list_.begin(), list_.end(), listener) != list_.end()) call(*listener);
        }
    }

private:
    std::vector<Listener*> list_;
};

}  // namespace corvane
