// Stands in for the package react-style-singleton, which the dialogs' scroll
// lock uses to add its styles as a <style> element. The same singletons add
// them as a constructed style sheet, which the content security policy allows.
import { useEffect } from "react";
import { adoptStyleSheet } from "./cssom";

export function stylesheetSingleton() {
  let counter = 0;
  let remove: (() => void) | null = null;
  return {
    add(style: string) {
      if (counter === 0) remove = adoptStyleSheet(style);
      counter++;
    },
    remove() {
      counter--;
      if (!counter && remove) {
        remove();
        remove = null;
      }
    },
  };
}

export function styleHookSingleton() {
  const sheet = stylesheetSingleton();
  return (styles: string, isDynamic?: boolean) => {
    useEffect(() => {
      sheet.add(styles);
      return () => sheet.remove();
      // Like the package: the styles are read once unless dynamic is set.
      // eslint-disable-next-line react-hooks/exhaustive-deps
    }, [styles && isDynamic]);
  };
}

export function styleSingleton() {
  const useStyle = styleHookSingleton();
  const Sheet = ({ styles, dynamic }: { styles: string; dynamic?: boolean }) => {
    useStyle(styles, dynamic);
    return null;
  };
  return Sheet;
}
