// The libraries the root helper links: the platform without the window
// toolkit, the foundation, the scan and the copy engine. Every object of the
// three engine libraries is linked in (see CMakeLists.txt), so this program
// holds whatever any of them needs; check-no-toolkit.sh then finds none of
// the toolkit's symbols in it.
int main() { return 0; }
