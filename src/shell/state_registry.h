#pragma once
// Shared state looked up by type. Each type is registered exactly once; a second registration is a
// programming error and aborts. Thread: any (registration normally happens before the loop runs).

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace shell {

class StateRegistry {
 public:
  template <class T>
  std::shared_ptr<T> manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    auto [it, inserted] = entries_.emplace(std::type_index(typeid(T)), value);
    if (!inserted) {
      std::fprintf(stderr, "state of type %s is already registered\n", typeid(T).name());
      std::abort();
    }
    order_.push_back(std::type_index(typeid(T)));
    return value;
  }

  template <class T, class... Args>
  std::shared_ptr<T> emplace(Args&&... args) {
    return manage(std::make_shared<T>(std::forward<Args>(args)...));
  }

  // Null when the type was never registered.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(std::type_index(typeid(T)));
    if (it == entries_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // Registration order, for start-up checks.
  std::vector<std::type_index> order() const {
    std::shared_lock lock(mutex_);
    return order_;
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
  std::vector<std::type_index> order_;
};

}  // namespace shell
