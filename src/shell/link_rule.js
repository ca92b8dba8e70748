// The opener's link rule, injected into the window's pages after the bridge.
(function () {
  var bridge = window.__TILLANE__;
  if (!bridge) return;
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!a) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(a.href, location.href); } catch (_) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    fetch('/shell/opener/open_url', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Tillane-Key': bridge.key },
      body: JSON.stringify({ url: url.href })
    }).catch(function () {});
  });
})();
