/* A program that does nothing: it carries a version resource, or none. */
int wmain(void) {
  return 0;
}
