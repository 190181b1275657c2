/*
 * The frame's guard around a page: a page that throws while drawing (a stored row no check
 * caught) shows a message with "Try again" in its place, and the title bar, the sidebar and the
 * notices stay, so the user can go to another page instead of facing a blank window.
 */
import { Component, Fragment } from 'react';
import type { ErrorInfo, ReactNode } from 'react';
import { RotateCw } from 'lucide-react';
import { Button } from '../kit';
import { ShellMessage } from './ShellMessage';

export const PAGE_FAILED_TEXT =
  "This page couldn't be shown. Try again, or go to another page from the sidebar.";

interface State {
  failed: boolean;
  /** Counts the retries, so that "Try again" draws the page afresh. */
  attempt: number;
}

export class PageBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { failed: false, attempt: 0 };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  override componentDidCatch(failure: unknown, info: ErrorInfo) {
    console.error('[app] page', failure, info.componentStack);
  }

  override render() {
    const { failed, attempt } = this.state;
    if (failed) {
      return (
        <ShellMessage text={PAGE_FAILED_TEXT}>
          <Button
            variant="primary"
            onClick={() => this.setState({ failed: false, attempt: attempt + 1 })}
          >
            <RotateCw size={16} aria-hidden />
            Try again
          </Button>
        </ShellMessage>
      );
    }
    return <Fragment key={attempt}>{this.props.children}</Fragment>;
  }
}
