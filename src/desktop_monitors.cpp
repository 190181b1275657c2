#include "fullscreen.h"
#include "power.h"

namespace quillet {

// The desktop probes are not connected in this build yet: the state stays at its initial value
// and no power events are sent.
void start_desktop_monitor(shell::App&) {}
void spawn_power_monitor(shell::App&) {}

}  // namespace quillet
