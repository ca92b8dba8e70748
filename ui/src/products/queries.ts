// Query keys of the catalogue's screens.
export const productKeys = {
  product: (id: string) => ["product", id] as const,
};
