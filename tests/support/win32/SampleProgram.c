/* A program to edit and start again: it exits with 42. */
int main(void) { return 42; }
