// A Code 128 barcode drawn as black rectangles, stretched to its box.
import { code128Bars, code128Text } from "./code128";

export function Code128Barcode({ text, height = 34 }: { text: string; height?: number }) {
  const { bars, width } = code128Bars(text);
  return (
    <svg role="img" aria-label={code128Text(text)} viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="none" height={height} width="100%">
      {bars.map((b, i) => (
        <rect key={i} x={b.x} y={0} width={b.w} height={height} fill="#000" />
      ))}
    </svg>
  );
}
