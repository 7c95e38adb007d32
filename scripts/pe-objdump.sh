# Sourced by the checks of Windows binaries: pe_objdump FILE ARCH sets
# $objdump to the objdump of ARCH (i686 or x86_64) once FILE is a PE file of
# that architecture, and ends the script with a line saying so otherwise.
pe_objdump() {
  local file=$1 arch=$2 format
  case $arch in
    i686) format=pei-i386 ;;
    x86_64) format=pei-x86-64 ;;
    *) echo "unknown architecture $arch"; exit 1 ;;
  esac
  objdump=$arch-w64-mingw32-objdump
  grep -q "file format $format" <<<"$($objdump -f "$file" 2>/dev/null)" ||
    { echo "$file is not an $arch Windows binary"; exit 1; }
}
