// The Goals page lives with its data in ui/main/goals/.
export { GoalsPage, default } from '../goals/GoalsPage';
