// The credential store on a Linux desktop: the Secret Service (a keyring daemon on the session
// bus) through libsecret. Each entry is one item of the default collection, found by its three
// attributes; storing again replaces the item.

#include <libsecret/secret.h>

#include "platform/linux/linux_services.h"

namespace platform::linux_desktop {

namespace {

const SecretSchema kSchema = {"app.tavrinapp.desktop.Credential",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {
                                  {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// No service on the bus and no way to start one: there is no store, which callers report as a
// storage failure rather than as an empty store.
CredentialError error_from(GError* error) {
  CredentialError out;
  out.kind = CredentialError::Kind::Failed;
  out.message = error && error->message ? error->message : "the credential store failed";
  if (error && error->domain == G_DBUS_ERROR &&
      (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
       error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
       error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND)) {
    out.kind = CredentialError::Kind::Unavailable;
  }
  if (error) g_error_free(error);
  return out;
}

class SecretServiceStore final : public CredentialStore {
 protected:
  quillet::Result<std::string, CredentialError> read_impl(const CredentialKey& key) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(
        &kSchema, nullptr, &error, "target", key.target().c_str(), "service", key.service().c_str(),
        "user", key.user().c_str(), nullptr);
    if (error) return quillet::fail(error_from(error));
    if (!secret) return quillet::fail(CredentialError{CredentialError::Kind::NotFound, "no entry"});
    std::string out(secret);
    secret_password_free(secret);
    return out;
  }

  quillet::Result<void, CredentialError> write_impl(const CredentialKey& key,
                                                    std::string_view secret) override {
    std::string text(secret);
    std::string label = key.service() + " " + key.user() + " (" + key.target() + ")";
    GError* error = nullptr;
    gboolean stored =
        secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(),
                                   nullptr, &error, "target", key.target().c_str(), "service",
                                   key.service().c_str(), "user", key.user().c_str(), nullptr);
    if (!stored) return quillet::fail(error_from(error));
    if (error) g_error_free(error);
    return {};
  }

  quillet::Result<bool, CredentialError> remove_impl(const CredentialKey& key) override {
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(
        &kSchema, nullptr, &error, "target", key.target().c_str(), "service", key.service().c_str(),
        "user", key.user().c_str(), nullptr);
    if (error) return quillet::fail(error_from(error));
    return removed == TRUE;
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace platform::linux_desktop
