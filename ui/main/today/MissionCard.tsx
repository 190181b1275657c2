import { Clock, Crosshair, Flag } from 'lucide-react';
import { useEffect } from 'react';
import { useCompanionState } from '../companion/useCompanionState';
import {
  Badge,
  Button,
  Card,
  clickedByKeyboard,
  FOCUS_TARGET,
  focusWhenShown,
  Label,
  PulseDot,
} from '../kit';
import { useAppStore } from '../store/appStore';
import { missionSuggestions } from '../tasks/repository';
import { CompanionLineCard } from './CompanionLineCard';
import { SessionCompletePanel, SessionPanel, StartSessionPanel } from './SessionViews';

/**
 * Tells the session gate when pointer presses begin and end, so that a click counts from its
 * press (a second press of a double click held down past the settle time still does nothing).
 */
function useSessionPresses() {
  const sessionPointer = useAppStore((s) => s.sessionPointer);
  useEffect(() => {
    const down = () => sessionPointer(true);
    const up = () => sessionPointer(false);
    window.addEventListener('pointerdown', down, true);
    window.addEventListener('pointerup', up, true);
    window.addEventListener('pointercancel', up, true);
    return () => {
      window.removeEventListener('pointerdown', down, true);
      window.removeEventListener('pointerup', up, true);
      window.removeEventListener('pointercancel', up, true);
    };
  }, [sessionPointer]);
}

/**
 * The current mission with its session: the start panel, the running or paused session, or the
 * summary of the session just finished. A session whose task row is gone still shows its panel,
 * so it can always be paused, finished or cancelled here.
 */
export function MissionCard() {
  useSessionPresses();
  const mission = useAppStore((s) => s.mission);
  const activeSession = useAppStore((s) => s.activeSession);
  const activeSessionTask = useAppStore((s) => s.activeSessionTask);
  const completed = useAppStore((s) => s.completed);
  const sessionBusy = useAppStore((s) => s.sessionBusy);
  const companion = useCompanionState();

  const task = activeSession
    ? (activeSessionTask ?? mission?.task ?? null)
    : (mission?.task ?? completed?.task ?? null);
  if (!task && !activeSession) return <MissionPicker />;
  const goal = task && mission?.task.id === task.id ? mission.goal : null;
  const running = activeSession?.status === 'running';

  return (
    // Busy while the session controls ignore presses (a transition in flight, or just drawn).
    <Card
      aria-label="Current mission"
      aria-busy={sessionBusy || undefined}
      className="flex flex-col gap-4 p-5"
    >
      <div className="flex flex-wrap items-center gap-2">
        <Badge tone="focus">
          <PulseDot pulsing={running} tone="focus-soft" className="size-1.5 rounded-full" />
          {`Current mission${task?.importance === 'high' ? ' · High priority' : ''}`}
        </Badge>
        {task?.status === 'done' ? <Badge>Done</Badge> : null}
        {goal ? (
          <Badge tone="plan" className="ml-auto max-w-1/2" title={goal.title}>
            <Flag size={12} className="shrink-0" aria-hidden />
            <span className="truncate">{goal.title}</span>
          </Badge>
        ) : null}
      </div>
      {task ? (
        <div>
          <h2 className="font-display text-2xl font-semibold break-words text-fg">{task.title}</h2>
          {task.estimatedMinutes !== null ? (
            <p className="mt-1 flex items-center gap-1 text-xs text-fg-muted">
              <Clock size={12} aria-hidden />
              {` Estimated ${task.estimatedMinutes} min`}
            </p>
          ) : null}
        </div>
      ) : null}
      {activeSession ? (
        <>
          <SessionPanel session={activeSession} />
          <CompanionLineCard state={companion.state} line={companion.line} />
        </>
      ) : completed ? (
        <SessionCompletePanel summary={completed} />
      ) : (
        <>
          <CompanionLineCard state={companion.state} line={companion.line} />
          <StartSessionPanel />
        </>
      )}
    </Card>
  );
}

export function MissionPicker() {
  const todayTasks = useAppStore((s) => s.todayTasks);
  const setMission = useAppStore((s) => s.setMission);
  const companion = useCompanionState();
  const suggestions = missionSuggestions(todayTasks);
  return (
    <Card
      aria-label="Current mission"
      className="flex flex-col gap-4 border-dashed border-hairline-strong p-5"
    >
      <div>
        <Label>Current mission</Label>
        <h2 className="mt-1 font-display text-2xl font-semibold text-fg">
          What are you doing right now?
        </h2>
        <p className="text-sm text-fg-muted">Pick one task. Everything else can wait.</p>
      </div>
      <CompanionLineCard state={companion.state} line={companion.line} />
      {suggestions.length > 0 ? (
        <div className="flex flex-col gap-2">
          <Label>Suggested from today</Label>
          <ul className="flex flex-col gap-1.5">
            {suggestions.map((task) => (
              <li
                key={task.id}
                className="flex items-center gap-3 rounded-lg border border-hairline bg-surface-mid/40 px-3 py-2"
              >
                <span className="min-w-0 flex-1 truncate text-sm text-fg" title={task.title}>
                  {task.title}
                </span>
                <Button
                  size="sm"
                  onClick={(event) => {
                    const byKeyboard = clickedByKeyboard(event);
                    // The picker goes once the mission is set: the focus moves on to Start.
                    void setMission(task.id).then(() =>
                      focusWhenShown(
                        () =>
                          document.querySelector<HTMLElement>(
                            `[${FOCUS_TARGET}="start-session"]:not(:disabled)`,
                          ),
                        byKeyboard,
                      ),
                    );
                  }}
                >
                  <Crosshair size={13} aria-hidden />
                  Make it my mission
                </Button>
              </li>
            ))}
          </ul>
        </div>
      ) : (
        <p className="text-sm text-fg-muted">
          Nothing planned yet. What's one thing that would make today count? Add it in Today's Focus
          List.
        </p>
      )}
    </Card>
  );
}
