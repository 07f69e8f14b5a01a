# Shared helpers of the emulated-machine scripts (sourced).

e2e_kernel_version() {
  for k in /boot/vmlinuz-*; do
    [ -e "$k" ] || continue
    v=${k#/boot/vmlinuz-}
    [ -d "/lib/modules/$v" ] && { echo "$v"; return 0; }
  done
  return 1
}

# Prints why the emulated machine cannot run here, or nothing when it can.
e2e_missing_tools() {
  for tool in qemu-system-x86_64 busybox cpio gzip modprobe; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed"; return; }
  done
  qemu-system-x86_64 -version >/dev/null 2>&1 || { echo "qemu-system-x86_64 does not start"; return; }
  v=$(e2e_kernel_version) || { echo "no kernel image with modules under /boot"; return; }
  [ -r "/boot/vmlinuz-$v" ] || { echo "/boot/vmlinuz-$v is not readable"; return; }
}
