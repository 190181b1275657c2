/*
 * Shows desktop notifications through libnotify, starting the library at the first show rather
 * than at construction, and turns failures into a status with text.
 */
#include <libnotify/notify.h>

#include <mutex>

#include "platform/linux/linux_services.h"

namespace platform::linux_desktop {

namespace {

class LibnotifyNotifier final : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string app_name) : app_name_(std::move(app_name)) {}

  // Talks to the notification server over the session bus; fails with the server's error
  // (for example when no notification daemon runs).
  quillet::Status show(const std::string& title, const std::string& body) override {
    // Callers of one notifier take turns, so the check and the start below act as one step.
    std::lock_guard lock(mutex_);
    // The library's state is process-wide; a start that failed is tried again at the next show.
    if (!notify_is_initted() && !notify_init(app_name_.c_str())) {
      return quillet::fail_text("the notification service could not be started");
    }
    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    GError* error = nullptr;
    gboolean shown = notify_notification_show(n, &error);
    g_object_unref(n);
    if (!shown) {
      // Copied before the error that owns the message is freed.
      std::string text =
          error && error->message ? error->message : "the notification could not be shown";
      if (error) g_error_free(error);
      return quillet::fail_text(text);
    }
    return {};
  }

 private:
  std::mutex mutex_;
  std::string app_name_;
};

}  // namespace

std::shared_ptr<Notifier> make_libnotify_notifier(const std::string& app_name) {
  return std::make_shared<LibnotifyNotifier>(app_name);
}

}  // namespace platform::linux_desktop
