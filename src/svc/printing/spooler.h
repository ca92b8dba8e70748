// Spooler: the system's print queues as the receipt commands see them. A job
// is raw bytes sent to one named queue unchanged; listing gives the queue
// names in the server's order. The system spooler is the CUPS server the
// environment names (CUPS_SERVER, else the local default).
//
// A Spooler keeps no state between calls: each call opens its own connection
// and closes it, so one instance may be used from any thread.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "errors/app_error.h"

namespace tillane {

class Spooler {
 public:
  virtual ~Spooler() = default;
  // Queue names in the server's order; an empty list when the server can't
  // be asked. Never fails.
  virtual std::vector<std::string> list_printers() = 0;
  // Sends one raw job and returns once the server has accepted it whole.
  // Throws Invalid with one of the three texts below.
  virtual void spool_raw(const std::string& printer, std::string_view bytes, const std::string& doc_name) = 0;
};

// The queue is unknown or the server can't be reached.
AppError printer_unreachable(std::string_view printer);
// The queue exists but would not take the job.
AppError printer_refused();
// The job was taken but its data did not all arrive.
AppError printer_incomplete();

// The CUPS spooler of this computer.
Spooler& system_spooler();

}  // namespace tillane
