// A program that carries the installer's resources and does nothing: the installer's tests load it
// as data and read the payload, the version information and the manifest back from it.
int main() { return 0; }
