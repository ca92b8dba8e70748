import type { ReactNode } from "react";
import type { Route } from "../store";
import { Placeholder } from "./Placeholder";
import { TeamScreen } from "../../team/TeamScreen";
import { SettingsScreen } from "../../core/SettingsScreen";
import { InventoryScreen } from "../../products/InventoryScreen";
import { ProductEditor } from "../../products/editor/ProductEditor";
import { ProductPage } from "../../products/ProductPage";
import { ExpiryScreen } from "../../products/ExpiryScreen";
import { AdjustmentsScreen } from "../../products/AdjustmentsScreen";
import { SalesHistoryScreen } from "../../sales/SalesHistoryScreen";
import { ExpensesScreen } from "../../sales/ExpensesScreen";
import { SellScreen } from "../../sales/SellScreen";
import { CustomersScreen } from "../../customers/CustomersScreen";
import { CustomerPage } from "../../customers/CustomerPage";
import { PrescriptionsScreen } from "../../rx/PrescriptionsScreen";
import { PrescriptionEditor } from "../../rx/PrescriptionEditor";
import { SuppliersScreen } from "../../purchases/SuppliersScreen";
import { PurchaseList } from "../../purchases/PurchaseList";
import { OrderEditor } from "../../purchases/OrderEditor";
import { ReceiveScreen } from "../../purchases/ReceiveScreen";
import { ReorderScreen } from "../../purchases/ReorderScreen";
import { TransfersScreen } from "../../purchases/TransfersScreen";
import { HomeScreen } from "../../reports/HomeScreen";
import { ReportsScreen } from "../../reports/ReportsScreen";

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
      return <SettingsScreen section={route.params.section} />;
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
