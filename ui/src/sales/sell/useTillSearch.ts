// The till's search box: the typed text, the debounced search, the alternatives
// of a product with nothing to sell and the highlighted result.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useState } from "react";
import type { Product } from "../../products";
import { mergeResults, type SellResults } from "../SellSearch";
import { SEARCH_DEBOUNCE_MS, searchQuery, useAlternatives, usePosSearch } from "../sellQueries";

export function useTillSearch() {
  const qc = useQueryClient();
  const [text, setText] = useState("");
  const [cursor, setCursor] = useState(0);

  // Search: debounced text, then alternatives of the first product with nothing to sell.
  // The request leaves as the pause ends, while the screen renders the new text.
  const [q, setQ] = useState("");
  const typed = text.trim();
  useEffect(() => {
    const t = setTimeout(() => {
      if (typed !== "") void qc.prefetchQuery(searchQuery(typed)).catch(() => {});
      setQ(typed);
    }, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(t);
  }, [typed, qc]);
  const search = usePosSearch(q);
  // Results of an earlier text are never offered for the text now typed.
  const current = q !== "" && q === text.trim();
  const hits = useMemo(() => (current ? (search.data ?? []) : []), [current, search.data]);
  const soldOut = hits.find((p) => p.sellable === 0) ?? null;
  const alts = useAlternatives(soldOut?.id ?? null);
  const merged = useMemo(() => mergeResults(hits, soldOut ? (alts.data ?? []) : []), [hits, soldOut, alts.data]);
  const results: SellResults = { ...merged, waiting: text.trim() !== "" && (q !== text.trim() || search.isPending) };
  const shownCursor = Math.min(cursor, Math.max(merged.rows.length - 1, 0));

  const changeText = useCallback((t: string) => {
    setText(t);
    setCursor(0);
  }, []);

  /** The results for exactly the text in the box, asked now when the debounce has not caught up. */
  const resultsFor = async (t: string): Promise<Product[]> => {
    if (current && t === q && search.data) return merged.rows;
    try {
      return await qc.fetchQuery(searchQuery(t));
    } catch {
      return [];
    }
  };

  return { text, setText, cursor, setCursor, changeText, merged, results, shownCursor, resultsFor };
}
