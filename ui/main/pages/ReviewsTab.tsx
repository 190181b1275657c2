// The Reviews page lives with its data in ui/main/reviews/.
export { ReviewsTab, default } from '../reviews/ReviewsTab';
