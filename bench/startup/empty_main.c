/* An empty program: linked against the host's libraries, with and without libcurl, its start-up
   is what loading and linking those libraries costs before main (see bench/README.md). */
int main(void) {
  return 0;
}
