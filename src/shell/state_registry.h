#pragma once
// Shared state looked up by type. Each type is registered exactly once; a second registration is a
// programming error and aborts, and so is looking up a type that was never registered: start-up
// checks that every piece the host uses is there, so a lookup that finds nothing is a wiring
// mistake, named by its type, not a state to carry on from. Thread: any (registration normally
// happens before the loop runs).

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace shell {

// The type's name as written in the source ("quillet::TrayGate"), for messages.
std::string type_name(std::type_index type);

class StateRegistry {
 public:
  template <class T>
  std::shared_ptr<T> manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    auto [it, inserted] = entries_.emplace(std::type_index(typeid(T)), value);
    if (!inserted) {
      std::fprintf(stderr, "state of type %s is already registered\n",
                   type_name(typeid(T)).c_str());
      std::abort();
    }
    order_.push_back(std::type_index(typeid(T)));
    return value;
  }

  template <class T, class... Args>
  std::shared_ptr<T> emplace(Args&&... args) {
    return manage(std::make_shared<T>(std::forward<Args>(args)...));
  }

  // Never null: aborts naming the type when it was never registered.
  template <class T>
  std::shared_ptr<T> get() const {
    if (auto value = try_get<T>()) return value;
    std::fprintf(stderr, "shared state %s is not registered\n", type_name(typeid(T)).c_str());
    std::abort();
  }

  // Null when the type was never registered: only for state that comes later by design (the
  // account's handle, registered once the account has started).
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(std::type_index(typeid(T)));
    if (it == entries_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  bool contains(std::type_index type) const {
    std::shared_lock lock(mutex_);
    return entries_.contains(type);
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
