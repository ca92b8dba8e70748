#include "svc/printing/receipt.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/dates.h"
#include "db/settings.h"
#include "errors/app_error.h"
#include "errors/message_tags.h"
#include "svc/printing/printer_text.h"
#include "svc/printing/receipt_layout.h"

namespace tillane {

namespace {

std::string payment_label(const std::string& method) {
  if (method == "cash") return "Cash";
  if (method == "card") return "Card";
  if (method == "wallet") return "JazzCash/Easypaisa";
  if (method == "account") return "On account";
  return method;
}

// qty ÷ price_per with exactly three decimals, halves away from zero.
std::string weighed_quantity(int64_t qty, int64_t price_per) {
  __int128 num = static_cast<__int128>(qty) * 1000;
  __int128 q = num / price_per, r = num % price_per;
  if (r < 0) r = -r;
  if (2 * r >= price_per) q += (num < 0) ? -1 : 1;
  bool neg = q < 0;
  if (neg) q = -q;
  auto whole = static_cast<uint64_t>(q / 1000);
  auto frac = static_cast<unsigned>(q % 1000);
  std::string out = neg ? "-" : "";
  out += std::to_string(whole);
  out.push_back('.');
  out.push_back(static_cast<char>('0' + frac / 100));
  out.push_back(static_cast<char>('0' + frac / 10 % 10));
  out.push_back(static_cast<char>('0' + frac % 10));
  return out;
}

std::string item_text(const SaleDetailLine& line) {
  std::string text = line.name;
  if (line.strength && !line.strength->empty()) {
    text.push_back(' ');
    text += *line.strength;
  }
  if (line.attributes && line.attributes->is_object()) {
    std::vector<std::pair<std::string, std::string>> values;
    for (auto it = line.attributes->begin(); it != line.attributes->end(); ++it)
      if (it.value().is_string()) values.emplace_back(it.key(), it.value().get<std::string>());
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, value] : values) {
      text.push_back(' ');
      text += value;
    }
  }
  return text;
}

std::string quantity_text(const SaleDetailLine& line, bool show_batch) {
  if (line.price_per > 1)
    return "  " + weighed_quantity(line.qty, line.price_per) + " kg x " + receipt_money(line.unit_price) + "/kg";
  std::string text = "  " + std::to_string(line.qty) + " " + line.unit_name + " x " + receipt_money(line.unit_price);
  if (show_batch && !line.batches.empty()) {
    text += " B:";
    for (size_t k = 0; k < line.batches.size(); ++k) {
      if (k > 0) text.push_back(',');
      text += line.batches[k].batch_no;
    }
  }
  return text;
}

void lay_out_line(ReceiptBuffer& r, const SaleDetailLine& line, bool show_batch) {
  receipt_wrap(r, item_text(line));
  receipt_pair(r, quantity_text(line, show_batch), receipt_money(line.total));
  if (line.serials) {
    std::string_view rest = *line.serials;
    while (true) {
      size_t comma = rest.find(',');
      receipt_wrap(r, "  S/N " + std::string(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (line.warranty_until) receipt_wrap(r, "  Warranty until " + *line.warranty_until);
  if (line.discount > 0) receipt_pair(r, "  discount", "-" + receipt_money(line.discount));
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_add_overflow(a, b, &out)) return a > 0 ? INT64_MAX : INT64_MIN;
  return out;
}

std::string printer_setting(db::Db& db) { return get_setting_or(db, "printer.receipt", ""); }

}  // namespace

ReceiptSettings read_receipt_settings(db::Db& db) {
  ReceiptSettings s;
  s.width = get_setting_or(db, "receipt.width", "80");
  s.show_batch = get_setting_or(db, "receipt.show_batch", "1");
  s.footer = get_setting_or(db, "receipt.footer", "");
  s.business_name = get_setting_or(db, "business.name", "Tillane");
  s.business_address = get_setting_or(db, "business.address", "");
  s.business_phone = get_setting_or(db, "business.phone", "");
  s.business_license_no = get_setting_or(db, "business.license_no", "");
  return s;
}

std::string receipt_stream(const SaleDetail& sale, const ReceiptSettings& settings, bool open_drawer) {
  ReceiptBuffer r = receipt_new(receipt_width_number(settings.width));

  receipt_bytes(r, esc::kCentre);
  receipt_bytes(r, esc::kBoldOn);
  receipt_bytes(r, esc::kDoubleSize);
  receipt_line(r, settings.business_name);
  receipt_bytes(r, esc::kNormalSize);
  receipt_bytes(r, esc::kBoldOff);
  if (!settings.business_address.empty()) receipt_wrap(r, settings.business_address);
  std::vector<std::string> contact =
      receipt_non_empty({settings.business_phone,
                         settings.business_license_no.empty() ? "" : "DSL " + settings.business_license_no});
  if (!contact.empty()) {
    std::string joined = contact[0];
    for (size_t k = 1; k < contact.size(); ++k) joined += " - " + contact[k];
    receipt_wrap(r, joined);
  }
  receipt_bytes(r, esc::kLeft);

  receipt_rule(r);
  auto created = parse_rfc3339(sale.created_at);
  receipt_pair(r, sale.invoice_no, created ? receipt_local_time(*created) : "");
  receipt_pair(r, "Cashier: " + sale.user_name, sale.customer_id ? sale.customer_name.value_or("") : "Walk-in");
  if (sale.prescription_number) receipt_line(r, "Prescription: " + *sale.prescription_number);
  receipt_rule(r);

  bool show_batch = settings.show_batch == "1";
  for (const auto& line : sale.lines) lay_out_line(r, line, show_batch);
  receipt_rule(r);

  receipt_pair(r, "Subtotal", receipt_money(sale.subtotal));
  int64_t discount = saturating_add(sale.line_discount, sale.bill_discount);
  if (discount > 0) receipt_pair(r, "Discount", "-" + receipt_money(discount));
  if (sale.rounding != 0) receipt_pair(r, "Rounding", receipt_money(sale.rounding));
  receipt_bytes(r, esc::kBoldOn);
  receipt_pair(r, "TOTAL Rs", receipt_money(sale.total));
  receipt_bytes(r, esc::kBoldOff);
  for (const auto& p : sale.payments) receipt_pair(r, payment_label(p.method), receipt_money(p.tendered.value_or(p.amount)));
  if (sale.change > 0) receipt_pair(r, "Change", receipt_money(sale.change));
  if (sale.customer_id && sale.customer_balance && *sale.customer_balance != 0)
    receipt_pair(r, "Account balance", receipt_money(*sale.customer_balance));
  receipt_rule(r);

  receipt_bytes(r, esc::kCentre);
  if (!settings.footer.empty()) receipt_wrap(r, settings.footer);
  receipt_line(r, "Thank you");
  bool paid_cash = std::any_of(sale.payments.begin(), sale.payments.end(), [](const SalePayment& p) { return p.method == "cash"; });
  if (open_drawer && paid_cash) receipt_bytes(r, esc::kDrawerPulse);
  receipt_bytes(r, esc::kFeed3);
  receipt_bytes(r, esc::kCut);
  return std::move(r.bytes);
}

std::string test_slip(SysTime at) {
  ReceiptBuffer r = receipt_new(80);
  receipt_bytes(r, esc::kCentre);
  receipt_bytes(r, esc::kBoldOn);
  receipt_line(r, "Tillane test print");
  receipt_bytes(r, esc::kBoldOff);
  receipt_line(r, receipt_local_time(at));
  receipt_line(r, "If you can read this, the receipt printer works.");
  receipt_bytes(r, esc::kFeed3);
  receipt_bytes(r, esc::kCut);
  return std::move(r.bytes);
}

std::string drawer_bytes() {
  std::string out(esc::kInit);
  out += esc::kDrawerPulse;
  return out;
}

PrintJob receipt_job(db::Db& db, const Session& session, std::string_view sale_key, bool open_drawer) {
  std::string printer = printer_setting(db);
  if (printer.empty())
    fail_invalid(tagged(MessageTag::NoPrinter, " Choose the receipt printer in Settings under \"Receipt & printer\"."));
  SaleDetail sale = load_sale_detail(db, sale_key, session);
  ReceiptSettings settings = read_receipt_settings(db);
  return {std::move(printer), receipt_stream(sale, settings, open_drawer), "Receipt " + sale.invoice_no};
}

PrintJob drawer_job(db::Db& db) {
  std::string printer = printer_setting(db);
  if (printer.empty()) fail_invalid("Choose the receipt printer in Settings under \"Receipt & printer\" first.");
  return {std::move(printer), drawer_bytes(), "Open drawer"};
}

PrintJob test_print_job(std::string printer, SysTime at) {
  return {std::move(printer), test_slip(at), "Tillane test print"};
}

}  // namespace tillane
