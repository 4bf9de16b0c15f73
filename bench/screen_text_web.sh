#!/usr/bin/env bash
# Renders the screen-text set's web page with Debian's headless Chromium (apt-get install chromium)
# at 1 and 2 pixels a CSS pixel, and writes each picture's true lines from the boxes the browser
# laid its text out in. Usage: bench/screen_text_web.sh [folder], by default bench/screen-text.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-bench/screen-text}")"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat >"$work/page.html" <<'HTML'
<!doctype html>
<html lang="ko"><head><meta charset="utf-8"><style>
body { margin: 0; background: #fff; color: #222; font: 15px "DejaVu Sans", "Noto Sans CJK KR"; }
.t { white-space: nowrap; }
nav { background: #1f3a5f; color: #fff; padding: 12px 24px; display: flex; gap: 28px; font-size: 14px; }
main { padding: 20px 24px; }
h1 { font: bold 26px "Noto Serif CJK KR", serif; margin: 0 0 6px; }
.meta { color: #777; font-size: 12px; margin-bottom: 16px; }
p { margin: 4px 0; line-height: 1.5; font-size: 16px; }
table { border-collapse: collapse; margin: 16px 0; font-size: 14px; }
td, th { border: 1px solid #ccc; padding: 6px 14px; text-align: left; }
th { background: #f0f3f7; }
.buttons { display: flex; gap: 12px; margin-top: 10px; }
.buttons span { padding: 8px 18px; border-radius: 6px; background: #e8552f; color: #fff; font-size: 14px; }
.buttons span.quiet { background: #eee; color: #333; }
footer { margin-top: 18px; color: #888; font-size: 11px; padding: 0 24px 16px; }
</style></head><body>
<nav><span class="t">홈</span><span class="t">뉴스</span><span class="t">Tech</span><span class="t">경제</span><span class="t">로그인</span></nav>
<main>
<h1 class="t">2025년 상반기 신제품 발표회 안내</h1>
<div class="meta t">입력 2025.02.14 오전 10:30 · 수정 2025.02.15 · 조회 3,482</div>
<p class="t">올해 발표회는 서울 코엑스에서 열리며 사전 등록이 필요합니다.</p>
<p class="t">The keynote starts at 9:00 AM and will be streamed live.</p>
<p class="t">참가 신청은 3월 7일(금)까지 홈페이지에서 받습니다.</p>
<table>
<tr><th class="t">세션</th><th class="t">시간</th><th class="t">장소</th></tr>
<tr><td class="t">기조연설</td><td class="t">09:00 - 10:00</td><td class="t">Hall A</td></tr>
<tr><td class="t">신제품 시연</td><td class="t">10:30 - 12:00</td><td class="t">전시장 2층</td></tr>
<tr><td class="t">Q&amp;A 세션</td><td class="t">14:00 - 15:30</td><td class="t">Room 301</td></tr>
</table>
<div class="buttons"><span class="t">지금 신청하기</span><span class="quiet t">일정표 내려받기 (PDF, 1.2MB)</span></div>
</main>
<footer><div class="t">© 2025 Example News. 무단 전재 및 재배포 금지</div></footer>
<script>
const lines = [];
for (const el of document.querySelectorAll('.t')) {
  const range = document.createRange();
  range.selectNodeContents(el);
  const r = range.getBoundingClientRect();
  lines.push([r.left, r.top, r.width, r.height, el.textContent]);
}
const pre = document.createElement('pre');
pre.id = 'truth';
pre.style.display = 'none';
pre.textContent = JSON.stringify(lines);
document.body.appendChild(pre);
</script>
</body></html>
HTML
browser=(chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=760,640)
for scale in 1 2; do
  name="web-page-${scale}x"
  "${browser[@]}" --force-device-scale-factor=$scale --screenshot="$out/$name.png" "file://$work/page.html" 2>/dev/null
  "${browser[@]}" --force-device-scale-factor=$scale --dump-dom "file://$work/page.html" 2>/dev/null >"$work/dom.html"
  node -e '
    const fs = require("fs");
    const dom = fs.readFileSync(process.argv[1], "utf8");
    const json = dom.match(/<pre id="truth"[^>]*>([^<]*)<\/pre>/)[1]
      .replace(/&amp;/g, "&").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, "\"");
    const scale = Number(process.argv[2]);
    const rows = JSON.parse(json).map(([x, y, w, h, text]) =>
      [x, y, w, h].map((v) => Math.round(v * scale)).join("\t") + "\t" + text);
    fs.writeFileSync(process.argv[3], rows.join("\n") + "\n");
  ' "$work/dom.html" "$scale" "$out/$name.txt"
  echo "$name"
done
