import type { ReactNode } from "react";
import type { Route } from "../shared/store";
import { Placeholder } from "./Placeholder";
import { TeamScreen } from "../team";
import { SettingsScreen } from "../shared/settings/SettingsScreen";
import { SECTIONS } from "./settings/registry";
import { InventoryScreen } from "../products";
import { ProductEditor } from "../products";
import { ProductPage } from "../products";
import { ExpiryScreen } from "../products";
import { AdjustmentsScreen } from "../products";
import { SalesHistoryScreen } from "../sales";
import { ExpensesScreen } from "../sales";
import { SellScreen } from "../sales";
import { CustomersScreen } from "../customers";
import { CustomerPage } from "../customers";
import { PrescriptionsScreen } from "../rx";
import { PrescriptionEditor } from "../rx";
import { SuppliersScreen } from "../purchases";
import { PurchaseList } from "../purchases";
import { OrderEditor } from "../purchases";
import { ReceiveScreen } from "../purchases";
import { ReorderScreen } from "../purchases";
import { TransfersScreen } from "../purchases";
import { HomeScreen } from "../reports";
import { ReportsScreen } from "../reports";

const PLACEHOLDER_TITLES: Record<string, string> = {
  home: "Home",
  pos: "Sell",
  sales: "Sales history",
  inventory: "Inventory",
  product: "Product",
  "product-edit": "Product editor",
  expiry: "Expiry & batches",
  adjustments: "Stock adjustments",
  transfers: "Branch transfers",
  purchases: "Purchases",
  receive: "Receive stock",
  order: "Purchase order",
  reorder: "Reorder suggestions",
  suppliers: "Suppliers",
  customers: "Customers",
  customer: "Customer",
  rx: "Prescriptions",
  "rx-edit": "Prescription",
  expenses: "Expenses",
  reports: "Reports",
};

/** The 22 routes; a name outside the table shows Home. */
export const ROUTES = [...Object.keys(PLACEHOLDER_TITLES), "team", "settings"];

export function screenFor(route: Route): ReactNode {
  switch (route.name) {
    case "team":
      return <TeamScreen />;
    case "settings":
      return <SettingsScreen sections={SECTIONS} section={route.params.section} />;
    case "inventory":
      return <InventoryScreen />;
    case "product":
      return route.params.id ? <ProductPage key={route.params.id} id={route.params.id} /> : <InventoryScreen />;
    case "expiry":
      return <ExpiryScreen key={route.params.bucket ?? ""} bucket={route.params.bucket} />;
    case "adjustments":
      return <AdjustmentsScreen />;
    case "sales":
      return <SalesHistoryScreen open={route.params.open} />;
    case "expenses":
      return <ExpensesScreen startNew={"new" in route.params} />;
    case "pos":
      return <SellScreen action={route.params.action} />;
    case "product-edit":
      return <ProductEditor key={(route.params.id ?? "") + "|" + (route.params.variantFrom ?? "")} id={route.params.id} variantFrom={route.params.variantFrom} />;
    case "customers":
      return <CustomersScreen key={(route.params.filter ?? "") + "|" + (route.params.new ?? "")} />;
    case "customer":
      return route.params.id ? <CustomerPage key={route.params.id} id={route.params.id} /> : <CustomersScreen />;
    case "rx":
      return <PrescriptionsScreen key={route.params.tab ?? ""} />;
    case "rx-edit":
      return <PrescriptionEditor key={(route.params.id ?? "") + "|" + (route.params.customer ?? "")} id={route.params.id} customerId={route.params.customer} />;
    case "suppliers":
      return <SuppliersScreen open={route.params.open} isNew={route.params.new !== undefined} />;
    case "purchases":
      return <PurchaseList />;
    case "order":
      return <OrderEditor key={route.params.id ?? ""} id={route.params.id} />;
    case "receive":
      return <ReceiveScreen key={(route.params.id ?? "") + "|" + (route.params.supplier ?? "")} id={route.params.id} supplierId={route.params.supplier} />;
    case "reorder":
      return <ReorderScreen />;
    case "transfers":
      return <TransfersScreen />;
    case "home":
      return <HomeScreen />;
    case "reports":
      return <ReportsScreen key={route.params.report ?? ""} report={route.params.report} />;
    default: {
      const title = PLACEHOLDER_TITLES[route.name];
      return title ? <Placeholder title={title} /> : <HomeScreen />;
    }
  }
}

export function ScreenRouter({ route }: { route: Route }) {
  return <>{screenFor(route)}</>;
}
