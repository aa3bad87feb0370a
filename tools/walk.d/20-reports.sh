# The goods report (sourced by tools/kx_walk.sh; shots 40-49). A row of the goods grid is clicked and
# «Товары» under the grid is pressed: the report viewer writes the listing and its PDF in the
# folder's "reports" and opens the PDF in the desktop's PDF application (mupdf, made the default for PDF
# in a configuration folder of the walk's own, at a resolution that shows the whole A4 sheet with its
# bottom running title on the 800-pixel screen), which q closes. The second button, «Печать списка»,
# prints at once: the PDF goes to the default queue of a private CUPS scheduler started here (its job
# kept in the scheduler's spool). The scheduler ends with the walk.
reports_walk=$(mktemp -d)
reports_cupsd=
if [ -x /usr/sbin/cupsd ] && command -v mupdf >/dev/null 2>&1 && command -v xdg-mime >/dev/null 2>&1; then
  for sub in spool tmp cache state; do mkdir -p "$reports_walk/cups/$sub"; done
  reports_cups=$reports_walk/cups
  printf 'Listen %s/cups.sock\nLogLevel warn\nBrowsing Off\nWebInterface No\nDefaultAuthType None\nPreserveJobFiles Yes\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n' "$reports_cups" >"$reports_cups/cupsd.conf"
  printf 'FileDevice Yes\nServerRoot %s\nRequestRoot %s/spool\nTempDir %s/tmp\nCacheDir %s/cache\nStateDir %s/state\nErrorLog %s/error_log\nAccessLog %s/access_log\nPageLog %s/page_log\nSandboxing Relaxed\n' \
    "$reports_cups" "$reports_cups" "$reports_cups" "$reports_cups" "$reports_cups" "$reports_cups" "$reports_cups" "$reports_cups" >"$reports_cups/cups-files.conf"
  printf '<DefaultPrinter kxwalk>\nDeviceURI file://%s/printed.out\nState Idle\nAccepting Yes\n</DefaultPrinter>\n' "$reports_cups" >"$reports_cups/printers.conf"
  chmod 600 "$reports_cups"/*.conf
  /usr/sbin/cupsd -f -c "$reports_cups/cupsd.conf" -s "$reports_cups/cups-files.conf" >"$reports_cups/cupsd.out" 2>&1 &
  reports_cupsd=$!
  # The scheduler and the folder go when the walk's shell ends, however it ends. Both are disowned: the
  # walk's closing wait must not wait for them.
  ( while kill -0 $$ 2>/dev/null; do sleep 2; done; kill "$reports_cupsd" 2>/dev/null; rm -rf "$reports_walk" ) &
  disown "$reports_cupsd" $!
  export CUPS_SERVER=$reports_cups/cups.sock
  # mupdf as the desktop's application for PDF, in the walk's own configuration folder.
  export XDG_CONFIG_HOME=$reports_walk/config XDG_DATA_HOME=$reports_walk/data
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications"
  printf '[Desktop Entry]\nType=Application\nName=MuPDF\nExec=mupdf -r 60 %%f\nMimeType=application/pdf;\n' \
    >"$XDG_DATA_HOME/applications/kxwalk-mupdf.desktop"
  xdg-mime default kxwalk-mupdf.desktop application/pdf
  # The buttons right of «Удалить» in the row under the grid.
  report_button="724 403"
  quick_report_button="832 403"
  STEPS+=(
    "40-report-row|mousemove 470 175 click 1"
    "41-report-pdf-shown|mousemove $report_button click 1;sleep 4"
    "42-report-pdf-closed|key q"
    "43-report-printed|mousemove $quick_report_button click 1;sleep 4"
  )
  # The listing and its PDF in the folder's reports, each named after its report form, and the printed
  # file of the quick print. The shown report's PDF runs over two sheets: the second has its running
  # title with its number, and its footer the prices of all the goods as walked (the 25 shipped, Карандаш
  # become Молоко at 57,5, Кефир at 64 added, Ручка шариковая at 30,9 deleted).
  reports_shown="отчет_'Товары'"
  reports_printed="отчет_'Печать списка'"
  reports_total="2 923,10"
  reports_check() {
    local label=$1 home=$2 name
    for name in "$reports_shown" "$reports_printed"; do
      if [ ! -f "$home/reports/$name.krp" ] || [ ! -f "$home/reports/$name.pdf" ]; then
        echo "kx_walk: $label: no report listing and PDF $name in $home/reports"
        ls "$home/reports" 2>/dev/null || true
        exit 1
      fi
    done
    if command -v pdftotext >/dev/null 2>&1; then
      local second
      second=$(pdftotext -f 2 -l 2 -layout "$home/reports/$reports_shown.pdf" - 2>/dev/null || true)
      if ! grep -q -E "Страница +2" <<<"$second"; then
        echo "kx_walk: $label: the report's second sheet has no running title \"Страница 2\""
        exit 1
      fi
      if ! grep -q -F "$reports_total" <<<"$second"; then
        echo "kx_walk: $label: the report's last footer does not show the total $reports_total"
        printf '%s\n' "$second" | grep -F "Итого" || true
        exit 1
      fi
    fi
    # The job holds the PDF in the scheduler's spool (the file printer may not write into this folder).
    for _ in $(seq 50); do compgen -G "$reports_cups/spool/d*" >/dev/null && break; sleep 0.2; done
    if ! compgen -G "$reports_cups/spool/d*" >/dev/null; then
      echo "kx_walk: $label: the quick print reached no printer queue"
      exit 1
    fi
    echo "kx_walk: $label: the report listing and its PDF are in reports, the quick print is queued"
  }
  WALK_CHECKS+=(reports_check)
else
  echo "kx_walk: the report steps are skipped: cupsd, mupdf or xdg-mime is missing"
fi
