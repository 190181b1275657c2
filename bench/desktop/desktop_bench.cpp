// The cost of the desktop signals on a desktop of our own: Xvfb with two monitors and openbox, a
// full-screen window of another process in front, and a private bus with stand-ins for logind
// and power-profiles-daemon (the real services answer the same calls).
//
//   quillet_desktop_bench [--benchmark_filter=...]      QUILLET_BENCH_IDLE_SECONDS (default 60)
//
// ProbePass/*: one pass of the poll (the X11 probe and decision, the battery-saver call, both),
// timed one by one; the counters median_us and p99_us are over all timed passes.
// IdleCpu: both monitor threads running on the real services for QUILLET_BENCH_IDLE_SECONDS of
// wall time with nothing changing; cpu_percent is the process's CPU time over that wall time, in
// percent of one core (the threads are all that runs in this process meanwhile).

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include "x_session.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "desktop/desktop_state.h"
#include "desktop/power_events.h"
#include "platform/linux/linux_services.h"
#include "shell/app.h"

namespace {

using namespace std::chrono;

// An application with no windows: emits go nowhere, the rest is never used by the monitors.
class BenchApp final : public shell::App {
 public:
  explicit BenchApp(platform::Services services)
      : services_(std::move(services)), runtime_(shell::make_inline_runtime()) {
    state().emplace<quillet::DesktopState>();
  }
  const shell::AppConfig& config() const override { return config_; }
  platform::Services& platform() override { return services_; }
  shell::Runtime& runtime() override { return *runtime_; }
  quillet::Status emit(std::string_view, const quillet::Json&) override {
    ++emits;
    return {};
  }
  quillet::Status emit_to(std::string_view, std::string_view, const quillet::Json&) override {
    ++emits;
    return {};
  }
  std::shared_ptr<shell::Window> window(std::string_view) override { return nullptr; }
  void exit(int) override {}
  void post(std::function<void()> fn) override { fn(); }
  bool on_loop_thread() const override { return false; }
  quillet::Result<std::shared_ptr<shell::TrayIcon>> create_tray(shell::TrayOptions) override {
    return quillet::fail_text("no tray");
  }
  std::shared_ptr<shell::TrayIcon> tray_by_id(std::string_view) override { return nullptr; }

  std::atomic<int> emits{0};

 private:
  shell::AppConfig config_;
  platform::Services services_;
  std::unique_ptr<shell::Runtime> runtime_;
};

struct Environment {
  std::unique_ptr<desktop_env::XSession> x;
  std::unique_ptr<desktop_env::Child> window;
  std::unique_ptr<desktop_env::Child> bus;
  std::unique_ptr<desktop_env::Child> services;
  std::string error;
};

Environment* g_env = nullptr;

platform::Services real_services() {
  platform::Services s;
  s.clock = std::make_shared<quillet::SystemClock>();
  s.foreground = platform::linux_desktop::make_x11_foreground_probe();
  s.battery_saver = platform::linux_desktop::make_dbus_battery_saver();
  s.session = platform::linux_desktop::make_logind_session_monitor();
  return s;
}

void timed_passes(benchmark::State& state, const std::function<void()>& pass) {
  if (!g_env->error.empty()) {
    state.SkipWithError(g_env->error.c_str());
    return;
  }
  std::vector<double> us;
  for (auto _ : state) {
    auto start = steady_clock::now();
    pass();
    us.push_back(duration<double, std::micro>(steady_clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void ProbePass_X11(benchmark::State& state) {
  platform::Services s = real_services();
  s.battery_saver.reset();
  timed_passes(state, [&] { benchmark::DoNotOptimize(quillet::read_desktop(s, ::getpid())); });
}

void ProbePass_BatterySaver(benchmark::State& state) {
  platform::Services s = real_services();
  s.foreground.reset();
  timed_passes(state, [&] { benchmark::DoNotOptimize(quillet::read_desktop(s, ::getpid())); });
}

void ProbePass_Whole(benchmark::State& state) {
  platform::Services s = real_services();
  quillet::DesktopReading last;
  timed_passes(state, [&] { last = quillet::read_desktop(s, ::getpid()); });
  if (!last.fullscreen.fullscreen || !last.battery_saver) {
    static std::string why;
    why = "the pass did not see the full-screen window and the battery saver: " +
          quillet::to_json(last.fullscreen).dump() +
          (last.battery_saver ? " saver on" : " saver off");
    state.SkipWithError(why.c_str());
  }
}

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void IdleCpu(benchmark::State& state) {
  if (!g_env->error.empty()) {
    state.SkipWithError(g_env->error.c_str());
    return;
  }
  const char* env = std::getenv("QUILLET_BENCH_IDLE_SECONDS");
  const int idle_seconds = env ? std::max(1, std::atoi(env)) : 60;
  // Never destroyed: the detached threads hold it until the process ends.
  auto* app = new BenchApp(real_services());
  quillet::PowerMonitorLauncher launcher;
  launcher.spawn(*app);
  quillet::start_desktop_monitor(*app);
  std::this_thread::sleep_for(seconds(1));  // start-up (connections, first pass) not counted
  for (auto _ : state) {
    double cpu0 = process_cpu_seconds();
    auto wall0 = steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    double cpu = process_cpu_seconds() - cpu0;
    double wall = duration<double>(steady_clock::now() - wall0).count();
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["cpu_ms"] = cpu * 1000.0;
    state.counters["wall_s"] = wall;
  }
  state.counters["emits"] = app->emits.load();
}

}  // namespace

BENCHMARK(ProbePass_X11)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ProbePass_BatterySaver)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ProbePass_Whole)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(IdleCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Environment env;
  g_env = &env;
  env.x = std::make_unique<desktop_env::XSession>();
  if (!env.x->skip_reason().empty() || !env.x->error().empty()) {
    env.error = env.x->skip_reason() + env.x->error();
  } else {
    ::setenv("DISPLAY", env.x->display().c_str(), 1);
    env.window = env.x->open_window("fullscreen", 2100, 100, 800, 600);
    env.bus = std::make_unique<desktop_env::Child>(std::vector<std::string>{
        "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"});
    auto address = env.bus->read_line();
    if (!env.window || !address) {
      env.error = "the test window or the private bus did not start";
    } else {
      ::setenv("TAVRIN_DEV_SYSTEM_BUS_ADDRESS", address->c_str(), 1);
      env.services = std::make_unique<desktop_env::Child>(std::vector<std::string>{
          desktop_env::test_program("quillet-test-system-services"), "--address", *address,
          "--logind", "--power-profiles", "net.hadess.PowerProfiles"});
      if (env.services->read_line() != "ready" || !env.services->command("profile power-saver")) {
        env.error = "the stand-in services did not start";
      }
      // Let the window manager finish making the window full screen.
      platform::Services s = real_services();
      if (!desktop_env::eventually(
              [&] { return quillet::read_desktop(s, ::getpid()).fullscreen.fullscreen; })) {
        env.error = "the test window did not become the full-screen window in front";
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The monitor threads never end and still use the services: end the desktop under them (they
  // only see failing calls), then leave without running destructors they might race with.
  env.services.reset();
  env.bus.reset();
  env.window.reset();
  env.x.reset();
  std::fflush(stdout);
  std::_Exit(0);
}
