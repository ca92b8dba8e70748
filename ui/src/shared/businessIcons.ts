// One icon per business type, shared by the set-up wizard and the modules list.
import { Croissant, Package, Pill, Scissors, Shirt, ShoppingCart, Smartphone, Store, Utensils, Warehouse } from "lucide-react";
import type { ComponentType } from "react";

type Icon = ComponentType<{ size?: number }>;

const ICONS: Record<string, Icon> = {
  pharmacy: Pill,
  general: Store,
  grocery: ShoppingCart,
  clothing: Shirt,
  electronics: Smartphone,
  restaurant: Utensils,
  salon: Scissors,
  wholesale: Warehouse,
  bakery: Croissant,
};

export function businessIcon(key: string): Icon {
  return ICONS[key] ?? Package;
}
