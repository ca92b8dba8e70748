// A pharmacy with a small catalogue for sale tests: plain, prescription,
// controlled, allergy, weighed, serial-tracked and wholesale products with
// stock, customers and a pharmacist. The clock is pinned (12:00 in Karachi on
// 10 March 2025); the owner is signed in unless a test signs in someone else.
#pragma once
#include <optional>
#include <string>

#include "svc/products/catalogue_fixture.h"

namespace tillane::testing {

class SaleShop : public Catalogue {
 public:
  SaleShop();

  // Products (ids) and their batches.
  std::string panadol;     // Panadol 500mg: Tablet Rs 2.50, Strip of 10 Rs 24 (wholesale Rs 20); max 10 %
  std::string panadol_a, panadol_b;  // batches: A 40 tabs exp 2025-06-30 cost 1.5; B 60 tabs exp 2025-12-31 cost 2
  std::string augmentin;   // prescription only, Tablet Rs 50, 100 in stock
  std::string tramadol;    // controlled "Schedule H", Tablet Rs 15, 100 in stock
  std::string amoxil;      // allergy class "penicillin", Capsule Rs 10, 100 in stock
  std::string rice;        // sold by weight: g (factor 1, 40 paisa), kg (factor 1000, Rs 400); 2,000 kg in stock
  std::string phone;       // serial-tracked, 12-month warranty, Piece Rs 20,000; 10 in stock
  std::string phone_batch;

  // Customers.
  std::string walkin_credit;  // "Ayesha": credit allowed, allergic to "Penicillin; sulfa", phone 0300-1234567
  std::string trader;         // "Karim Traders": wholesale, no credit

  // A customer row; the id.
  std::string add_customer(const std::string& name, bool credit, const std::string& tier = "retail",
                           const std::optional<std::string>& allergies = std::nullopt, bool active = true);
  // A prescription row of the customer; the id.
  std::string add_prescription(const std::string& customer_id, const std::string& status = "active",
                               int64_t refills_allowed = 0);

  // Sells through complete_sale_cmd.
  Reply sell(const Json& input);
  // The input of a one-payment cash bill.
  static Json bill(Json lines, int64_t cash);
  static Json line(const std::string& product, int64_t qty, const std::string& unit = "Tablet");
  static Json pay(const std::string& method, int64_t amount);

  int64_t rows(const std::string& table);
  // Everything a sale writes, summed up: sales, lines, line batches,
  // payments, movements, ledger rows, audit rows, the invoice sequence.
  std::string footprint();
};

}  // namespace tillane::testing
