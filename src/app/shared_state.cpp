/*
 * Registers the shared pieces and later checks that none is missing. The two lists are kept by
 * hand: a type added to one belongs in the other, or its absence goes unnoticed here.
 */
#include "app/shared_state.h"

#include <typeindex>

namespace quillet {

namespace {

template <class... T>
Status require_registered(const shell::StateRegistry& registry) {
  // Runs in the order of the template arguments, so the first missing type is the one named.
  for (std::type_index type : {std::type_index(typeid(T))...}) {
    if (!registry.contains(type)) {
      return fail_text("shared state " + shell::type_name(type) + " is not registered");
    }
  }
  return {};
}

}  // namespace

SharedState register_shared_state(shell::StateRegistry& registry, SharedState state) {
  registry.manage(state.update);
  registry.manage(state.tray);
  registry.manage(state.gate);
  registry.manage(state.database);
  registry.manage(state.zuki);
  registry.manage(state.desktop);
  registry.manage(state.drafts);
  return state;
}

Status check_shared_state(const shell::StateRegistry& registry) {
  return require_registered<UpdateState, TrayStore, TrayGate, ActiveDatabase, ZukiWindowState,
                            DesktopState, KeptDrafts>(registry);
}

}  // namespace quillet
