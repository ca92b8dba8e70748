// The Spooler on libcups. Every call opens its own connection to the server
// that libcups takes from the environment and closes it on every path; a job
// that was created and then failed is cancelled, so none is left half sent.
#include <cups/cups.h>

#include <memory>

#include "svc/printing/printer_text.h"
#include "svc/printing/spooler.h"

namespace tillane {

AppError printer_unreachable(std::string_view printer) {
  return AppError::invalid("Can't reach the printer \"" + std::string(printer) +
                           "\". Check that it is switched on and connected.");
}

AppError printer_refused() {
  return AppError::invalid("The printer refused the receipt. Check the printer in the system's printer settings.");
}

AppError printer_incomplete() {
  return AppError::invalid("The receipt didn't print completely. Check the paper and try again.");
}

namespace {

struct HttpClose {
  void operator()(http_t* h) const { httpClose(h); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

struct IppDelete {
  void operator()(ipp_t* p) const { ippDelete(p); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

Http connect() {
  return Http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
}

// A queue name the server could hold: printable, no blank, none of / \ ? ' " #,
// at most 127 bytes. Anything else names no queue and is never sent.
bool plausible_queue_name(std::string_view name) {
  if (name.empty() || name.size() > 127) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c == 0x7f) return false;
    if (c == '/' || c == '\\' || c == '?' || c == '\'' || c == '"' || c == '#') return false;
  }
  return true;
}

std::string printer_uri(const std::string& name) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   name.c_str());
  return uri;
}

enum class QueueState { Missing, Refusing, Ready };

QueueState queue_state(http_t* http, const std::string& name) {
  ipp_t* req = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(name).c_str());
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  static const char* const kWanted[] = {"printer-state", "printer-is-accepting-jobs"};
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
  Ipp resp(cupsDoRequest(http, req, "/"));  // frees req
  if (!resp || ippGetStatusCode(resp.get()) > IPP_STATUS_OK_CONFLICTING) return QueueState::Missing;
  ipp_attribute_t* accepting = ippFindAttribute(resp.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  ipp_attribute_t* state = ippFindAttribute(resp.get(), "printer-state", IPP_TAG_ENUM);
  // A stopped queue would only hold the receipt until someone starts it again.
  if (accepting && !ippGetBoolean(accepting, 0)) return QueueState::Refusing;
  if (state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED) return QueueState::Refusing;
  return QueueState::Ready;
}

// Cancels a job over a fresh connection: the one that failed may be mid-request.
void cancel_job(const std::string& name, int job) {
  Http http = connect();
  if (http) cupsCancelJob2(http.get(), name.c_str(), job, 0);
}

class CupsSpooler final : public Spooler {
 public:
  std::vector<std::string> list_printers() override {
    std::vector<std::string> names;
    Http http = connect();
    if (!http) return names;
    ipp_t* req = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    Ipp resp(cupsDoRequest(http.get(), req, "/"));
    if (!resp || ippGetStatusCode(resp.get()) > IPP_STATUS_OK_CONFLICTING) return names;
    for (ipp_attribute_t* a = ippFindAttribute(resp.get(), "printer-name", IPP_TAG_NAME); a;
         a = ippFindNextAttribute(resp.get(), "printer-name", IPP_TAG_NAME)) {
      const char* name = ippGetString(a, 0, nullptr);
      if (name && is_valid_utf8(name)) names.emplace_back(name);
    }
    return names;
  }

  void spool_raw(const std::string& printer, std::string_view bytes, const std::string& doc_name) override {
    if (!plausible_queue_name(printer)) throw printer_unreachable(printer);
    Http http = connect();
    if (!http) throw printer_unreachable(printer);
    switch (queue_state(http.get(), printer)) {
      case QueueState::Missing: throw printer_unreachable(printer);
      case QueueState::Refusing: throw printer_refused();
      case QueueState::Ready: break;
    }
    int job = cupsCreateJob(http.get(), printer.c_str(), doc_name.c_str(), 0, nullptr);
    if (job <= 0) throw printer_refused();
    if (cupsStartDocument(http.get(), printer.c_str(), job, doc_name.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
      http.reset();
      cancel_job(printer, job);
      throw printer_refused();
    }
    bool written = cupsWriteRequestData(http.get(), bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE;
    // The server's answer to the document itself. cupsFinishDocument would
    // report success for a connection dropped before any answer came.
    std::string resource = "/printers/" + printer;
    Ipp answer(cupsGetResponse(http.get(), resource.c_str()));
    bool finished = answer && ippGetStatusCode(answer.get()) <= IPP_STATUS_OK_CONFLICTING;
    if (!written || !finished) {
      http.reset();
      cancel_job(printer, job);
      throw printer_incomplete();
    }
  }
};

}  // namespace

Spooler& system_spooler() {
  static CupsSpooler spooler;
  return spooler;
}

}  // namespace tillane
