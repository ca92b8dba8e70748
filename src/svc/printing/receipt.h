// The printer jobs of the till: a bill's receipt laid out from its sale
// record, the test slip and the cash-drawer pulse. Building a job reads the
// settings (and the bill) on the caller's connection, which the caller holds;
// sending it is the Spooler's and happens after the connection is released.
#pragma once
#include <string>
#include <string_view>

#include "app/session.h"
#include "db/clock.h"
#include "db/connection.h"
#include "svc/sales/sale_record.h"

namespace tillane {

// The settings a receipt reads; a missing row takes its default, a stored
// empty text stays empty.
struct ReceiptSettings {
  std::string width = "80";  // paper width in millimetres
  std::string show_batch = "1";
  std::string footer;
  std::string business_name = "Tillane";
  std::string business_address;
  std::string business_phone;
  std::string business_license_no;
};

ReceiptSettings read_receipt_settings(db::Db& db);

// The receipt's byte stream; the drawer pulse only when asked and the bill
// has a cash payment.
std::string receipt_stream(const SaleDetail& sale, const ReceiptSettings& settings, bool open_drawer);

// The test slip, stamped with `at` in local time.
std::string test_slip(SysTime at);

// The seven bytes that open the drawer: reset and pulse, no text, feed or cut.
std::string drawer_bytes();

// One job for the spooler.
struct PrintJob {
  std::string printer;
  std::string bytes;
  std::string doc_name;
};

// The receipt of the bill named by `sale_key` (id or invoice number) for the
// printer in printer.receipt. Fails with the NO_PRINTER message before the
// bill is looked up when no printer is chosen.
PrintJob receipt_job(db::Db& db, const Session& session, std::string_view sale_key, bool open_drawer);

// The drawer pulse for the printer in printer.receipt.
PrintJob drawer_job(db::Db& db);

// The test slip for the named printer, used unchanged.
PrintJob test_print_job(std::string printer, SysTime at);

}  // namespace tillane
