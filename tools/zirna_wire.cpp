// Protocol inspector (in progress).
int main() { return 0; }
