// Shrinking a chosen photo in the browser before it is sent: longest side at
// most 1,800 pixels, JPEG at quality 0.85.
export const MAX_SIDE = 1800;

export function shrinkSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, MAX_SIDE / Math.max(width, height));
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

export interface PhotoTools {
  readDataUrl: (file: Blob) => Promise<string>;
  loadImage: (url: string) => Promise<{ width: number; height: number; source: CanvasImageSource }>;
  toJpeg: (source: CanvasImageSource, width: number, height: number) => string;
}

const browserTools: PhotoTools = {
  readDataUrl: (file) =>
    new Promise((resolve, reject) => {
      const r = new FileReader();
      r.onload = () => (typeof r.result === "string" ? resolve(r.result) : reject(new Error("no data")));
      r.onerror = () => reject(r.error ?? new Error("read failed"));
      r.readAsDataURL(file);
    }),
  loadImage: (url) =>
    new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve({ width: img.naturalWidth, height: img.naturalHeight, source: img });
      img.onerror = () => reject(new Error("not an image"));
      img.src = url;
    }),
  toJpeg: (source, width, height) => {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("That file is not an image.");
    ctx.drawImage(source, 0, 0, width, height);
    return canvas.toDataURL("image/jpeg", 0.85);
  },
};

/** The photo as a JPEG data URL; fails with a message meant for staff. */
export async function shrinkPhoto(file: Blob, tools: PhotoTools = browserTools): Promise<string> {
  let url: string;
  try {
    url = await tools.readDataUrl(file);
  } catch {
    throw new Error("Could not read the image.");
  }
  let img: Awaited<ReturnType<PhotoTools["loadImage"]>>;
  try {
    img = await tools.loadImage(url);
  } catch {
    throw new Error("That file is not an image.");
  }
  if (!(img.width > 0 && img.height > 0)) throw new Error("That file is not an image.");
  const size = shrinkSize(img.width, img.height);
  return tools.toJpeg(img.source, size.width, size.height);
}
