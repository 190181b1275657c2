/** A page whose content has not been built yet: only its title. */
export function EmptyPage({ title }: { title: string }) {
  return (
    <section aria-label={title} className="px-8 py-7">
      <h1 className="font-display text-2xl font-semibold text-fg">{title}</h1>
    </section>
  );
}
