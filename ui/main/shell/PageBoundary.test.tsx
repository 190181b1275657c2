// The guard around a page: a page that throws while drawing leaves a message with "Try again" in
// its place, and "Try again" draws it afresh.
import { fireEvent, render, screen } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { PAGE_FAILED_TEXT, PageBoundary } from './PageBoundary';

it('shows the message in place of a page that throws, and draws it again on Try again', () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  let broken = true;
  function Page() {
    if (broken) throw new TypeError("Cannot read properties of undefined (reading 'seconds')");
    return <p>The page</p>;
  }
  render(
    <div>
      <nav>Sidebar</nav>
      <PageBoundary>
        <Page />
      </PageBoundary>
    </div>,
  );
  expect(screen.getByText(PAGE_FAILED_TEXT)).toBeDefined();
  expect(screen.getByText('Sidebar')).toBeDefined();
  expect(screen.queryByText(/reading 'seconds'/)).toBeNull();

  broken = false;
  fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
  expect(screen.getByText('The page')).toBeDefined();
});
