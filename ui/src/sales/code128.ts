// Code 128, code set B only: symbol values with the check value, and the
// bars they draw.

// Bar and space widths of each symbol value, bar first; 106 (Stop) has seven.
export const CODE128_PATTERNS = [
  "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
  "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
  "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
  "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
  "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
  "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
  "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
  "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
  "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
  "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
  "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
];

const START_B = 104;
const STOP = 106;
/** Blank space on each side of the bars, in units. */
export const QUIET = 10;

/** The characters code set B can carry (blank to "~"), in order. */
export function code128Text(text: string): string {
  return Array.from(text)
    .filter((c) => {
      const n = c.codePointAt(0)!;
      return n >= 32 && n <= 126;
    })
    .join("");
}

/** Start B, the data symbols, the check value and Stop. */
export function code128Symbols(text: string): number[] {
  const data = Array.from(code128Text(text)).map((c) => c.charCodeAt(0) - 32);
  const check = data.reduce((sum, v, i) => sum + (i + 1) * v, START_B) % 103;
  return [START_B, ...data, check, STOP];
}

export interface Bars {
  bars: { x: number; w: number }[];
  width: number;
}

/** Bars in units from the left edge, and the whole drawing's width. */
export function code128Bars(text: string): Bars {
  const bars: { x: number; w: number }[] = [];
  let x = QUIET;
  for (const v of code128Symbols(text)) {
    const pattern = CODE128_PATTERNS[v];
    for (let i = 0; i < pattern.length; i++) {
      const w = pattern.charCodeAt(i) - 48;
      if (i % 2 === 0) bars.push({ x, w });
      x += w;
    }
  }
  return { bars, width: x + QUIET };
}
