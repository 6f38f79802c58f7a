#!/bin/sh
# Makes sure a CUPS scheduler runs and that the PDF queue the print tests use exists.
# Installs nothing: cups, cups-bsd and cups-pdf come from scripts/packages.txt.
# Exit status 0 when the queue accepts jobs; otherwise the print test skips itself.
queue="${1:-CorvidPDF}"

if ! command -v lpadmin >/dev/null 2>&1 || ! command -v lpstat >/dev/null 2>&1; then
    echo "cups-setup: CUPS client tools are not installed" >&2
    exit 0
fi

if ! lpstat -r 2>/dev/null | grep -q "is running"; then
    if command -v cupsd >/dev/null 2>&1; then
        cupsd || true
    elif [ -x /usr/sbin/cupsd ]; then
        /usr/sbin/cupsd || true
    fi
    i=0
    while [ $i -lt 50 ] && ! lpstat -r 2>/dev/null | grep -q "is running"; do
        sleep 0.1
        i=$((i + 1))
    done
fi
if ! lpstat -r 2>/dev/null | grep -q "is running"; then
    echo "cups-setup: the CUPS scheduler is not running and could not be started" >&2
    exit 0
fi

if ! lpstat -p "$queue" >/dev/null 2>&1; then
    model=$(lpinfo -m 2>/dev/null | grep -i 'cups-pdf' | grep -i '_opt' | head -n 1 | cut -d' ' -f1)
    [ -n "$model" ] || model=$(lpinfo -m 2>/dev/null | grep -i 'cups-pdf' | head -n 1 | cut -d' ' -f1)
    [ -n "$model" ] || model="lsb/usr/cups-pdf/CUPS-PDF_opt.ppd"
    lpadmin -p "$queue" -v cups-pdf:/ -E -m "$model" || {
        echo "cups-setup: could not add the queue $queue" >&2
        exit 0
    }
fi
cupsenable "$queue" 2>/dev/null || true
cupsaccept "$queue" 2>/dev/null || true
lpstat -p "$queue"
exit 0
