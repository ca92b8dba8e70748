// What the other areas and the app shell may use of the products area.
export { AdjustmentsScreen } from "./AdjustmentsScreen";
export { ExpiryScreen } from "./ExpiryScreen";
export { InventoryScreen } from "./InventoryScreen";
export { ProductPage } from "./ProductPage";
export { ProductPicker } from "./ProductPicker";
export { StockTabs } from "./StockTabs";
export { ExpiryBadge, ProductBadges, attributeValues, defaultUnitOf, findUnit, formatStock, productLabel, productName } from "./display";
export type { ProductLike } from "./display";
export { ProductEditor } from "./editor/ProductEditor";
export { looksLikeBarcode } from "./picker";
export { productApi, productKeys, useProduct } from "./queries";
export type { Batch, Product, ProductDetail, ProductUnit } from "./types";
export { productCommands } from "./queries";
export type { ExpiryRow } from "./types";
