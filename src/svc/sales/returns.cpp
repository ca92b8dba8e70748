#include "svc/sales/returns.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/limits.h"
#include "base/text.h"
#include "db/clock.h"
#include "db/numbering.h"
#include "db/settings.h"
#include "svc/products/ledger.h"

namespace tillane {

Json return_result_json(const ReturnResult& r) {
  Json out = Json::object();
  out["returnNo"] = r.return_no;
  out["total"] = r.total;
  return out;
}

namespace {

// num ÷ den to the nearest whole number, halves away from zero; den > 0.
int64_t div_round(__int128 num, __int128 den) {
  __int128 q = num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
  return static_cast<int64_t>(q);
}

int64_t add_saturating(int64_t a, int64_t b) {
  int64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<int64_t>::max() : out;
}

struct BillLine {
  std::string product_id;
  std::string name;
  int64_t sold = 0;      // base units
  int64_t total = 0;     // the line total after its own discount
  int64_t returned = 0;  // base units returned before this request
  int64_t refunded = 0;  // money refunded for it before this request
  std::map<std::string, int64_t> returned_into;  // per batch
};

struct Share {
  std::string batch_id;
  int64_t qty = 0;
  int64_t amount = 0;
  double cost = 0;
};

struct PlannedLine {
  std::string sale_line_id;
  const BillLine* line = nullptr;
  int64_t qty = 0;
  int64_t amount = 0;
  std::vector<Share> shares;
  std::vector<std::pair<std::string, int64_t>> room;  // batch, returnable units, latest expiry first
  std::vector<double> costs;
};

std::string refund_method_or_cash(const std::optional<std::string>& m) { return m.value_or("cash"); }

std::string approved_by_suffix(const std::optional<std::string>& approver) {
  return approver ? " \u00b7 approved by " + *approver : std::string();
}

// The entries with a quantity above 0, one per bill line in order of first
// mention, with the quantities of repeated entries added up.
std::vector<PlannedLine> requested_lines(const ReturnInput& in) {
  std::vector<PlannedLine> out;
  // Where each line sits in `out`, so a long request is read in one pass.
  std::unordered_map<std::string_view, size_t> at;
  for (const auto& l : in.lines) {
    if (l.qty_base <= 0) continue;
    auto [it, added] = at.try_emplace(l.sale_line_id, out.size());
    if (added) {
      out.emplace_back();
      out.back().sale_line_id = l.sale_line_id;
    }
    PlannedLine& p = out[it->second];
    p.qty = add_saturating(p.qty, l.qty_base);
  }
  return out;
}

// The bill a return is made against; only a completed one takes returns.
struct BillHead {
  std::string invoice_no;
  std::optional<std::string> customer_id;
  int64_t total = 0;
};

BillHead read_bill_head(db::Db& db, const std::string& sale_id) {
  auto& bill = db.cached("SELECT invoice_no, customer_id, status, total FROM sales WHERE id = ?1");
  bill.bind_all(sale_id);
  if (!bill.step()) throw AppError::no_rows();
  BillHead head;
  head.invoice_no = bill.text(0);
  head.customer_id = bill.opt_text(1);
  std::string status = bill.text(2);
  head.total = bill.i64(3);
  bill.reset();
  if (status != "completed") fail_invalid("This bill was voided and can't be returned.");
  return head;
}

// "account" for store credit (which needs the bill's customer), the bill's
// largest payment method for "original", cash otherwise.
std::string refund_method_for(db::Db& db, const ReturnInput& in, const BillHead& head) {
  auto& methods = db.cached("SELECT method FROM sale_payments WHERE sale_id = ?1 ORDER BY amount DESC, rowid");
  methods.bind_all(in.sale_id);
  std::optional<std::string> largest;
  if (methods.step()) largest = methods.text(0);
  methods.reset();
  std::string method = in.refund_method == "credit"     ? std::string("account")
                       : in.refund_method == "original" ? refund_method_or_cash(largest)
                                                        : std::string("cash");
  if (method == "account" && !head.customer_id)
    fail_invalid("Store credit needs a customer on the original bill. Refund in cash instead.");
  return method;
}

// Every line of the bill with what was returned from it before.
struct BillLines {
  std::map<std::string, BillLine> lines;  // by sale line id
  int64_t lines_total = 0;                // the lines' totals added up
  int64_t units_open = 0;                 // base units not yet returned
};

BillLines read_bill_lines(db::Db& db, const std::string& sale_id) {
  BillLines out;
  auto& st = db.cached(
      "SELECT l.id, l.product_id, l.unit_factor, l.qty, l.total, p.name FROM sale_lines l "
      "JOIN products p ON p.id = l.product_id WHERE l.sale_id = ?1");
  st.bind_all(sale_id);
  while (st.step()) {
    BillLine b;
    b.product_id = st.text(1);
    if (__builtin_mul_overflow(st.i64(3), st.i64(2), &b.sold)) throw AppError::db("sale line quantity out of range");
    b.total = st.i64(4);
    b.name = st.text(5);
    out.lines_total = add_saturating(out.lines_total, b.total);
    out.lines.emplace(st.text(0), std::move(b));
  }
  st.reset();
  auto& ret = db.cached(R"sql(
SELECT rl.sale_line_id, rl.batch_id, SUM(rl.qty_base), SUM(rl.amount)
FROM sale_return_lines rl
WHERE rl.sale_line_id IN (SELECT id FROM sale_lines WHERE sale_id = ?1)
GROUP BY rl.sale_line_id, rl.batch_id)sql");
  ret.bind_all(sale_id);
  while (ret.step()) {
    auto it = out.lines.find(ret.text(0));
    if (it == out.lines.end()) continue;
    it->second.returned += ret.i64(2);
    it->second.refunded += ret.i64(3);
    it->second.returned_into[ret.text(1)] += ret.i64(2);
  }
  ret.reset();
  for (const auto& [id, b] : out.lines) out.units_open += std::max<int64_t>(b.sold - b.returned, 0);
  return out;
}

// The batches the line was sold from, latest expiry first, with the units
// each can still take back; returns those units added up.
int64_t read_batch_room(db::Db& db, PlannedLine& p) {
  const BillLine& b = *p.line;
  auto& st = db.cached(
      "SELECT lb.batch_id, lb.qty_base, b.cost_per_base FROM sale_line_batches lb JOIN batches b ON b.id = lb.batch_id "
      "WHERE lb.sale_line_id = ?1 ORDER BY b.exp_date DESC, lb.rowid");
  st.bind_all(p.sale_line_id);
  int64_t placeable = 0;
  while (st.step()) {
    std::string batch = st.text(0);
    auto r = b.returned_into.find(batch);
    int64_t room = st.i64(1) - (r == b.returned_into.end() ? 0 : r->second);
    if (room > 0) placeable = add_saturating(placeable, room);
    p.room.emplace_back(std::move(batch), room);
    p.costs.push_back(st.real(2));
  }
  st.reset();
  return placeable;
}

// What the request asks of the bill, each line priced on its own.
struct Asked {
  int64_t units = 0;
  int64_t sum = 0;
  std::vector<std::string> texts;  // "name × qty" for the audit entry
};

// Checks and prices every line before anything is written.
Asked price_lines(db::Db& db, std::vector<PlannedLine>& plan, const BillLines& bill, int64_t bill_total) {
  Asked asked;
  for (auto& p : plan) {
    auto it = bill.lines.find(p.sale_line_id);
    if (it == bill.lines.end()) throw AppError::no_rows();
    const BillLine& b = it->second;
    p.line = &b;
    int64_t placeable = read_batch_room(db, p);
    int64_t unreturned = std::max<int64_t>(b.sold - b.returned, 0);
    int64_t left = std::min(unreturned, placeable);
    if (p.qty > left)
      fail_invalid("Only " + std::to_string(left) + " of " + b.name + " can still be returned from this bill.");

    // The line's part of what the bill was paid: its total with its share of
    // the bill discount and the rounding.
    const int64_t lines_total = bill.lines_total;
    int64_t paid = lines_total > 0 ? div_round(static_cast<__int128>(b.total) * bill_total, lines_total) : 0;
    int64_t open = std::max<int64_t>(paid - b.refunded, 0);
    if (p.qty == unreturned)
      p.amount = open;
    else if (lines_total > 0 && b.sold > 0)
      p.amount = std::min(open, div_round(static_cast<__int128>(p.qty) * b.total * bill_total,
                                          static_cast<__int128>(lines_total) * b.sold));
    asked.units += p.qty;
    asked.sum += p.amount;
    asked.texts.push_back(b.name + " \u00d7 " + std::to_string(p.qty));
  }
  return asked;
}

// The bill as a whole: what is left of it caps the refund, and the return
// that takes its last units takes exactly that. The difference from the
// lines' sum goes onto the last line or comes off the last lines.
int64_t settle_total(std::vector<PlannedLine>& plan, const Asked& asked, int64_t units_open, int64_t open_bill) {
  int64_t total = asked.units == units_open ? open_bill : std::min(asked.sum, open_bill);
  if (total > asked.sum) {
    plan.back().amount += total - asked.sum;
  } else {
    int64_t cut = asked.sum - total;
    for (auto p = plan.rbegin(); cut > 0 && p != plan.rend(); ++p) {
      int64_t c = std::min(cut, p->amount);
      p->amount -= c;
      cut -= c;
    }
  }
  return total;
}

// Spreads each line over its batches, latest expiry first; the last batch
// used takes what is left of the line's amount.
void spread_over_batches(std::vector<PlannedLine>& plan) {
  for (auto& p : plan) {
    int64_t need = p.qty, rest = p.amount;
    size_t last = 0;
    for (size_t i = 0; i < p.room.size(); ++i)
      if (p.room[i].second > 0) last = i;
    for (size_t i = 0; i < p.room.size() && need > 0; ++i) {
      int64_t room = p.room[i].second;
      if (room <= 0) continue;
      int64_t part = std::min(need, room);
      int64_t amount = (part == need || i == last)
                           ? rest
                           : div_round(static_cast<__int128>(part) * p.amount, p.qty);
      p.shares.push_back(Share{p.room[i].first, part, amount, p.costs[i]});
      need -= part;
      rest -= amount;
    }
  }
}

// The return as it is written.
struct ReturnRecord {
  std::string id;
  std::string return_no;
  std::string method;
  int64_t total = 0;
  std::string created_at;
};

// The return's head, its lines with their stock back into the batches, and
// the account credit when it is refunded as store credit.
void write_return(db::Db& db, const Session& session, const std::string& device_id, const ReturnInput& in,
                  const std::optional<std::string>& approver, const BillHead& head, const ReturnRecord& r,
                  const std::vector<PlannedLine>& plan) {
  auto& ins = db.cached(
      "INSERT INTO sale_returns(id, return_no, sale_id, customer_id, user_id, reason, refund_method, total, "
      "approved_by, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  ins.bind_all(r.id, r.return_no, in.sale_id, head.customer_id, session.user_id, in.reason, r.method, r.total,
               approver, r.created_at);
  ins.run();

  auto& line_ins = db.cached(
      "INSERT INTO sale_return_lines(id, return_id, sale_line_id, product_id, batch_id, qty_base, amount) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  for (const auto& p : plan) {
    for (const auto& s : p.shares) {
      line_ins.bind_all(new_id(), r.id, p.sale_line_id, p.line->product_id, s.batch_id, s.qty, s.amount);
      line_ins.run();
      line_ins.reset();
      record_stock_movement(db, p.line->product_id, s.batch_id, s.qty, "sale_return", std::string("return"), r.id,
                            s.cost, in.reason, session.user_id, device_id);
    }
  }

  if (r.method == "account") {
    auto& ledger = db.cached(
        "INSERT INTO customer_ledger(id, customer_id, kind, amount, ref_type, ref_id, note, user_id, created_at) "
        "VALUES (?1, ?2, 'return', ?3, 'return', ?4, ?5, ?6, ?7)");
    ledger.bind_all(new_id(), head.customer_id, -r.total, r.id, r.return_no, session.user_id, r.created_at);
    ledger.run();
  }
}

}  // namespace

ReturnResult create_return(db::Db& db, const Session& session, const std::string& device_id, const ReturnInput& in,
                           const std::optional<std::string>& approver) {
  std::vector<PlannedLine> plan = requested_lines(in);
  if (plan.empty()) fail_invalid("Choose the items being returned.");
  if (!text_within(in.reason, kMaxNoteLength)) fail_invalid(too_long("The reason", kMaxNoteLength));

  db::Tx tx(db);
  BillHead head = read_bill_head(db, in.sale_id);
  ReturnRecord r;
  r.method = refund_method_for(db, in, head);
  BillLines bill = read_bill_lines(db, in.sale_id);
  int64_t refunded_before = db.one_i64("SELECT COALESCE(SUM(total), 0) FROM sale_returns WHERE sale_id = ?1", in.sale_id);

  Asked asked = price_lines(db, plan, bill, head.total);
  r.total = settle_total(plan, asked, bill.units_open, std::max<int64_t>(head.total - refunded_before, 0));
  spread_over_batches(plan);

  r.id = new_id();
  r.return_no = get_setting_or(db, "invoice.prefix", "C1-") + "R" + zero_pad(next_seq(db, "return"), 4);
  r.created_at = now_rfc3339();
  write_return(db, session, device_id, in, approver, head, r, plan);

  std::string joined;
  for (size_t i = 0; i < asked.texts.size(); ++i) joined += (i ? ", " : "") + asked.texts[i];
  write_audit(db, session, device_id, "refund", "sale", in.sale_id,
              "Refund " + r.return_no + " on " + head.invoice_no + " \u00b7 Rs " + rupees_shortest(r.total) +
                  " \u00b7 " + joined + " \u00b7 " + in.reason + approved_by_suffix(approver));
  tx.commit();
  return ReturnResult{r.return_no, r.total};
}

}  // namespace tillane
