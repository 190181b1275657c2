#pragma once
// The SQL service: select and execute on a named connection for the main window's page. The
// host fills and empties the registry of connections; pages can never open or close one.

#include <string>

#include "shell/app.h"

namespace shell {

class SqlService {
 public:
  virtual ~SqlService() = default;
  // Thread: event loop; the work runs on the runtime. Select answers an array of row objects;
  // execute answers {"rowsAffected", "lastInsertId"}.
  virtual void select(App& app, const std::string& db, std::string query, Json values,
                      Responder responder) = 0;
  virtual void execute(App& app, const std::string& db, std::string query, Json values,
                       Responder responder) = 0;
};

}  // namespace shell
