#include "svc/printing/receipt_samples.h"

#include <filesystem>
#include <stdexcept>

#include "support/fixture.h"

namespace tillane::testing {

namespace {

SaleDetailLine item(std::string name, std::optional<std::string> strength, std::string unit, int64_t qty,
                    int64_t unit_price, int64_t total, std::vector<std::string> batch_nos = {}) {
  SaleDetailLine l;
  l.id = "line-" + name;
  l.product_id = "product-" + name;
  l.name = std::move(name);
  l.strength = std::move(strength);
  l.base_unit = unit;
  l.unit_name = std::move(unit);
  l.qty = qty;
  l.unit_price = unit_price;
  l.total = total;
  for (auto& no : batch_nos) l.batches.push_back({"batch-" + no, no, "2027-01-31", qty, 0});
  return l;
}

SalePayment pay(std::string method, int64_t amount, std::optional<int64_t> tendered = std::nullopt) {
  return {std::move(method), amount, tendered, std::nullopt};
}

SaleDetail bill(std::string invoice_no) {
  SaleDetail d;
  d.id = "sale-" + invoice_no;
  d.invoice_no = std::move(invoice_no);
  d.created_at = "2025-03-07T09:05:00.000Z";  // 02:05 PM in Karachi
  d.status = "completed";
  d.user_name = "Bilal";
  return d;
}

}  // namespace

std::vector<ReceiptSample> receipt_samples() {
  std::vector<ReceiptSample> out;

  {  // Cash, walk-in, a name that wraps and a batch suffix that pushes the amount down.
    SaleDetail d = bill("C1-00001");
    d.lines.push_back(item("Paracetamol", "500mg", "Strip", 2, 3500, 7000, {"B-1001"}));
    d.lines.push_back(item("Calcium Carbonate with Vitamin D3 Chewable Tablets Orange Flavour", std::nullopt,
                           "Bottle", 1, 18550, 18550, {"CS-2024-0001", "CS-2024-0002"}));
    d.subtotal = d.total = 25550;
    d.payments.push_back(pay("cash", 25550));
    out.push_back({"plain_bill", d, true});
  }
  {  // Rice by weight next to a packed line; card only, so no drawer pulse.
    SaleDetail d = bill("C1-00002");
    SaleDetailLine rice = item("Basmati Rice", std::nullopt, "g", 1250, 48000, 60000, {"R-7"});
    rice.price_per = 1000;
    d.lines.push_back(rice);
    d.lines.push_back(item("Sugar", "1kg", "Pack", 2, 16000, 32000, {"SG-3"}));
    d.subtotal = d.total = 92000;
    d.payments.push_back(pay("card", 92000));
    out.push_back({"weighed_line", d, true});
  }
  {  // Serial numbers and warranty dates; variant attributes in key order.
    SaleDetail d = bill("C1-00003");
    SaleDetailLine laptop = item("Zenbook 14", std::nullopt, "Piece", 1, 18999900, 18999900);
    laptop.attributes = Json::parse(R"({"ram":"16GB","colour":"Grey"})");
    laptop.serials = "SN5CD1234XYZ";
    laptop.warranty_until = "2026-03-07";
    d.lines.push_back(laptop);
    SaleDetailLine cable = item("USB-C Cable", std::nullopt, "Piece", 1, 75000, 75000);
    cable.attributes = Json::parse(R"({"length":1,"colour":"White"})");
    cable.serials = "A1,B2,";
    cable.warranty_until = "2025-09-07";
    d.lines.push_back(cable);
    d.subtotal = d.total = 19074900;
    d.payments.push_back(pay("card", 19074900));
    out.push_back({"serials_warranty", d, false});
  }
  {  // A line discount, a bill discount and the bill rounded down; prescription.
    SaleDetail d = bill("C1-00004");
    SaleDetailLine amox = item("Amoxicillin", "250mg", "Strip", 3, 12000, 34200, {"AMX-09"});
    amox.discount = 1800;
    d.lines.push_back(amox);
    d.lines.push_back(item("Vitamin C", "", "Bottle", 1, 45025, 45025, {"VC-1"}));
    d.subtotal = 81025;
    d.line_discount = 1800;
    d.bill_discount = 2000;
    d.rounding = -25;
    d.total = 77200;
    d.prescription_id = "rx-12";
    d.prescription_number = "RX-C1-0012";
    d.payments.push_back(pay("cash", 77200));
    out.push_back({"discount_rounding", d, true});
  }
  {  // Card, wallet and cash with Rs 1,000 handed over; the change.
    SaleDetail d = bill("C1-00005");
    d.lines.push_back(item("Panadol Extra", "500mg", "Tablet", 10, 900, 9000, {"PX-1"}));
    d.lines.push_back(item("Baby Wipes", std::nullopt, "Pack", 1, 76000, 76000));
    d.subtotal = d.total = 85000;
    d.payments.push_back(pay("card", 20000));
    d.payments.push_back(pay("wallet", 15000));
    d.payments.push_back(pay("cash", 50000, 100000));
    d.change = 50000;
    out.push_back({"split_change", d, true});
  }
  {  // On account with cash; the customer's balance afterwards; no pulse asked.
    SaleDetail d = bill("C1-00006");
    d.customer_id = "cust-1";
    d.customer_name = "Ahmed Raza";
    d.customer_phone = "0321 7654321";
    d.customer_balance = 1234550;
    d.lines.push_back(item("Insulin Glargine", "100IU/ml", "Pen", 2, 285000, 570000, {"INS-3"}));
    d.subtotal = d.total = 570000;
    d.payments.push_back(pay("account", 400000));
    d.payments.push_back(pay("cash", 170000, 170000));
    out.push_back({"account_balance", d, false});
  }
  return out;
}

ReceiptSettings sample_receipt_settings(const std::string& width) {
  ReceiptSettings s;
  s.width = width;
  s.show_batch = "1";
  s.footer = "Goods once sold can be returned within 7 days with this receipt.";
  s.business_name = "Shifa Pharmacy";
  s.business_address = "12 Main Boulevard, Gulberg III, Lahore";
  s.business_phone = "0300 1234567";
  s.business_license_no = "ABC-99";
  return s;
}

std::string golden_receipt(const std::string& stem) {
  // __FILE__ may be relative to the folder the test binary was compiled in.
  std::filesystem::path here(__FILE__);
  if (here.is_relative()) here = std::filesystem::read_symlink("/proc/self/exe").parent_path() / here;
  auto path = here.parent_path() / "golden" / (stem + ".txt");
  std::string text = read_file(path);
  if (text.empty()) throw std::runtime_error("missing golden file " + path.string());
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace tillane::testing
