/** Reloads the page, discarding the store, the database handle and every listener. */
export function reloadPage(): void {
  window.location.reload();
}
