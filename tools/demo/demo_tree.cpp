// Generates the demo BBS tree that the README's first command runs the door on.
int main() { return 0; }
