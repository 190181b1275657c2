// The Day Wrap page lives with its data in ui/main/dayWrap/.
export { DayWrapPage, default } from '../dayWrap/DayWrapPage';
