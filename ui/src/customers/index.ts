// What the other areas and the app shell may use of the customers area.
export { CustomerPage } from "./CustomerPage";
export { CustomerPicker } from "./CustomerPicker";
export { CustomersScreen } from "./CustomersScreen";
export { allergyMatch } from "./allergy";
export { cartCustomer, customerApi, customerKeys, useCustomerDetail } from "./queries";
export { customerCommands } from "./queries";
export type { Customer } from "./types";
