// Which back-end areas are built. Frame pieces and screens that read a
// command of an area still false stay out of sight instead of failing;
// flip the flag when that area's commands land.
export const built = {
  /** open_shift, current_shift, close_shift, last_closing_cash */
  shifts: true,
  /** dashboard: sidebar count pills and the alerts bell */
  dashboard: true,
  /** cloud_status: the sync badge */
  cloud: true,
  /** search_products in the palette */
  productSearch: true,
  /** search_customers in the palette */
  customerSearch: true,
  /** list_sales in the palette */
  billSearch: true,
  /** list_suppliers in the palette */
  suppliers: true,
  /** backup_now after a shift closes */
  backup: true,
  /** join_find_shops / join_shop */
  join: true,
};
