// Stand-in page used when the interface is not built: proves the bridge and
// the channel by asking the shell for the program's version.
const bridge = window.__TILLANE__;
const key = bridge ? bridge.key : new URLSearchParams(location.hash.slice(1)).get('key');
const out = document.getElementById('channel');

async function main() {
  if (!key) {
    out.textContent = 'no channel key';
    return;
  }
  const res = await fetch('/shell/app/version', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Tillane-Key': key },
    body: '{}',
  });
  const version = await res.json();
  out.textContent = res.ok ? `connected, version ${version}` : `refused: ${version}`;
  out.dataset.state = res.ok ? 'connected' : 'refused';
  document.body.dataset.desktop = bridge && bridge.desktop ? 'yes' : 'no';
}

main().catch((e) => {
  out.textContent = `failed: ${e}`;
  out.dataset.state = 'failed';
});
